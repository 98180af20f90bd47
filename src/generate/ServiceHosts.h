#pragma once
// Thread: any. The host names of the outside services that community workflows, node
// packs and model links come from, each named by its role. They are settings; a key
// not set, or one whose value isn't a plain host name, keeps the built-in name.

#include <string>
#include <string_view>

namespace brevanto {

class Settings;

namespace service_host_settings {
inline constexpr std::string_view code = "community.host.code";            // github.com
inline constexpr std::string_view rawFiles = "community.host.rawFiles";    // raw.githubusercontent.com
inline constexpr std::string_view modelHub = "community.host.modelHub";    // huggingface.co
inline constexpr std::string_view civitai = "community.host.civitai";      // civitai.com
inline constexpr std::string_view comfySite = "community.host.comfySite";  // comfy.org
inline constexpr std::string_view registry = "community.host.registry";    // api.comfy.org
inline constexpr std::string_view codeAPI = "community.host.codeAPI";      // api.github.com
}  // namespace service_host_settings

struct ServiceHosts {
  std::string code = "github.com";
  std::string rawFiles = "raw.githubusercontent.com";
  std::string modelHub = "huggingface.co";
  std::string civitai = "civitai.com";
  std::string comfySite = "comfy.org";
  std::string registry = "api.comfy.org";
  std::string codeAPI = "api.github.com";
  bool operator==(const ServiceHosts&) const = default;

  static const ServiceHosts& builtIn();
  static ServiceHosts from(const Settings& settings);
  // "https://" and the host.
  static std::string base(std::string_view host);
};

}  // namespace brevanto
