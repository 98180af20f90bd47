// The module's entry: the program finds it by name (kComfyPageEntry) and owns what it makes.
#include "generatewindows/comfypage/ComfyWebView.h"

extern "C" __attribute__((visibility("default"))) brevanto::ComfyPageView* brevanto_comfy_page_v1(
    const brevanto::ComfyPageSettings* settings) {
  return brevanto::makeComfyWebView(*settings).release();
}
