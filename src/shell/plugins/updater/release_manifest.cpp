/*
 * Turns the endpoint's JSON text into a ReleaseManifest, checking each value's type before reading
 * it and stopping at the first one that does not fit. A manifest with no entry for this platform
 * still succeeds, with `package` left empty.
 */
#include "shell/plugins/updater/release_manifest.hpp"

#include <nlohmann/json.hpp>

#include "base/json_input.hpp"
#include "shared/error_codes.hpp"

namespace critterpal::shell {
namespace {

std::unexpected<CommandError> invalid(std::string_view why) {
  return std::unexpected(CommandError("the update endpoint's release manifest is not valid: " + std::string(why),
                                      error_code::kUpdateServiceUnavailable));
}

}  // namespace

std::expected<ReleaseManifest, CommandError> parse_release_manifest(std::string_view text) {
  // The false turns exceptions off: malformed text gives a discarded value, tested next, instead
  // of a throw.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return invalid("it is not JSON");
  if (!doc.is_object()) return invalid("it is not an object");
  ReleaseManifest manifest;
  const auto* version = base::json_member(doc, "version");
  if (!version || !version->is_string()) return invalid("\"version\" is missing or not text");
  manifest.version = version->get<std::string>();
  // Each name is paired with the field it fills. Null counts as absent, but another type such as a
  // number refuses the whole manifest.
  for (auto [name, field] : {std::pair{"notes", &manifest.notes}, {"pub_date", &manifest.pub_date}}) {
    const auto* value = base::json_member(doc, name);
    if (!value || value->is_null()) continue;
    if (!value->is_string()) return invalid(std::string("\"") + name + "\" is not text");
    *field = value->get<std::string>();
  }
  const auto* platforms = base::json_member(doc, "platforms");
  if (!platforms || !platforms->is_object()) return invalid("\"platforms\" is missing or not an object");
  const auto* entry = base::json_member(*platforms, kUpdatePlatform);
  if (!entry || entry->is_null()) return manifest;
  if (!entry->is_object()) return invalid("the package entry is not an object");
  const auto* url = base::json_member(*entry, "url");
  const auto* signature = base::json_member(*entry, "signature");
  const auto* size = base::json_member(*entry, "size");
  if (!url || !url->is_string() || !url->get_ref<const std::string&>().starts_with("https://"))
    return invalid("the package address is missing or not https");
  if (!signature || !signature->is_string()) return invalid("the package signature is missing");
  UpdatePackage package{url->get<std::string>(), signature->get<std::string>(), std::nullopt};
  if (size && !size->is_null()) {
    // The parser stores whole numbers without a minus sign as unsigned, so 0 passes while -1 and
    // 10.0 are refused.
    if (!size->is_number_unsigned()) return invalid("the package size is not a whole number");
    package.size = size->get<std::uint64_t>();
  }
  manifest.package = std::move(package);
  return manifest;
}

}  // namespace critterpal::shell
