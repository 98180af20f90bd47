#pragma once
// The answers of the generation services, scripted on a ServiceStandIn in the forms
// the services document: ComfyUI's system_stats, object_info and queue below a
// prefix, RunPod's GraphQL account query and its REST pods, and the provider-models
// catalogue. The stand-in logs every request, so tests read what was sent.

#include <string>
#include <vector>

#include "foundation/Json.h"
#include "support/ServiceStandIn.h"

namespace brevanto::testing {

// A ComfyUI answering below `prefix` ("" or "/pod-8188"): one RTX 4090 of just
// under 24 GiB, the node classes given, and the queue's running and waiting prompts.
void scriptComfy(ServiceStandIn& service, const std::string& prefix, const std::vector<std::string>& nodeClasses,
                 int running = 0, int pending = 0);

// A pod object as RunPod's REST API gives it.
Json runPodPod(const std::string& id, const std::string& name, const std::string& status);

// RunPod's GraphQL account answer at "/graphql" and its pods at "/v1/pods" (list,
// create, stop and delete).
void scriptRunPod(ServiceStandIn& service, double balance, double spendPerHour, const Json& pods);

// The provider-models catalogue at "/provider-models".
void scriptCatalogue(ServiceStandIn& service, const Json& document, int status = 200);

}  // namespace brevanto::testing
