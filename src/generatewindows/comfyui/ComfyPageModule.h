#pragma once
// Thread: main. The web view of the ComfyUI window, from the module brevanto-comfy-page.so
// that lies beside the program (in the build folder and installed alike), loaded the
// first time a page is made and kept for the program's life.

#include <QString>

#include "generatewindows/comfyui/ComfyPageView.h"

namespace brevanto {

inline constexpr const char* kComfyPageModuleName = "brevanto-comfy-page.so";

// A factory that loads the module from `folder` (the program's own when empty) on its
// first call; a module that is missing or broken is told in the exception's sentence.
ComfyPageFactory comfyPageModule(QString folder = {});

}  // namespace brevanto
