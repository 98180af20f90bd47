// The publishing tools held to their own words: a call that leaves out the value a
// tool needs is refused with that tool's sentence, not the dispatch's.
#include "AsWrittenTesting.h"

namespace brevanto {
namespace {

using PublishingToolsAsWritten = testing::AsWrittenTest;

TEST_F(PublishingToolsAsWritten, RefusalsAreTheToolsOwnSentences) {
  expectRefusals({
      {"connect_social_account", Json::object(), "That platform can't be connected yet."},
      {"connect_social_account", {{"handle", "sam.bsky.social"}}, "That platform can't be connected yet."},
      {"draft_posts",
       {{"posts", Json::array({{{"account_id", "BS"}}})}},
       "Pass `file`: an exported video that exists (export_project returns its path)."},
      {"update_post", {{"title", "New"}}, "No post with that id."},
  });
}

}  // namespace
}  // namespace brevanto
