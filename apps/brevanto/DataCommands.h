#pragma once
// The story-map and dataset commands: the gazetteer's places for a name, the map
// beats of a take or a text, and the dataset library.

#include <string>
#include <vector>

namespace brevanto::cli {

int places(const std::vector<std::string>& args);
int mapBeats(const std::vector<std::string>& args);
// add, list, describe, query, insights, remove.
int data(const std::vector<std::string>& args);

}  // namespace brevanto::cli
