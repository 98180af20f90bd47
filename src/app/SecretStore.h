#pragma once
// Moved to app/config, the layer of settings and secrets that services may use too.
#include "app/config/SecretStore.h"
