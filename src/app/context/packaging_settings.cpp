#include "app/context/packaging_settings.hpp"

namespace critterpal::app {
namespace {

using json = nlohmann::json;

struct Reader {
  const json& object;
  std::string where;
  std::string error;

  const json* find(const char* key) const {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
  }
  void fail(const char* key, const char* wanted) {
    if (error.empty()) error = where + "." + key + ": expected " + wanted;
  }
  void text(const char* key, std::optional<std::string>& out) {
    if (const json* v = find(key)) v->is_string() ? void(out = v->get<std::string>()) : fail(key, "a string");
  }
  void text(const char* key, std::string& out) {
    if (const json* v = find(key)) v->is_string() ? void(out = v->get<std::string>()) : fail(key, "a string");
  }
  void flag(const char* key, bool& out) {
    if (const json* v = find(key)) v->is_boolean() ? void(out = v->get<bool>()) : fail(key, "a boolean");
  }
  void number(const char* key, std::uint32_t& out) {
    if (const json* v = find(key))
      v->is_number_unsigned() && v->get<std::uint64_t>() <= UINT32_MAX ? void(out = v->get<std::uint32_t>())
                                                                        : fail(key, "an unsigned 32-bit number");
  }
  void number(const char* key, std::optional<std::uint32_t>& out) {
    if (find(key)) {
      std::uint32_t value = 0;
      number(key, value);
      out = value;
    }
  }
  void texts(const char* key, std::optional<std::vector<std::string>>& out) {
    const json* v = find(key);
    if (!v) return;
    if (!v->is_array()) return fail(key, "a list of strings");
    std::vector<std::string> list;
    for (const auto& item : *v) {
      if (!item.is_string()) return fail(key, "a list of strings");
      list.push_back(item.get<std::string>());
    }
    out = std::move(list);
  }
  void files(const char* key, ExtraFiles& out) {
    const json* v = find(key);
    if (!v) return;
    if (!v->is_object()) return fail(key, "a map of paths");
    for (const auto& [target, source] : v->items()) {
      if (!source.is_string()) return fail(key, "a map of paths");
      out.emplace(target, source.get<std::string>());
    }
  }
  void raw(const char* key, std::optional<json>& out) {
    if (const json* v = find(key)) out = *v;
  }
  template <typename T>
  void xy(const char* key, const char* a, const char* b, T& out) {
    const json* v = find(key);
    if (!v) return;
    Reader r{*v, where + "." + key, {}};
    std::uint32_t first = 0, second = 0;
    r.number(a, first);
    r.number(b, second);
    if (!r.error.empty() && error.empty()) error = r.error;
    out = T{first, second};
  }
  Reader group(const char* key) const {
    static const json empty = json::object();
    const json* v = find(key);
    return Reader{v ? *v : empty, where + "." + key, {}};
  }
  void take(const Reader& inner) {
    if (error.empty()) error = inner.error;
  }
};

}  // namespace

std::expected<PackagingSettings, std::string> decode_packaging(const json& section) {
  if (!section.is_object()) return std::unexpected("bundle: expected an object");
  PackagingSettings s;
  Reader r{section, "bundle", {}};
  r.flag("active", s.active);
  if (const json* targets = r.find("targets"); targets && !(targets->is_string() && *targets == "all")) {
    if (targets->is_string()) s.targets = std::vector<std::string>{targets->get<std::string>()};
    else r.texts("targets", s.targets);
  }
  std::optional<std::vector<std::string>> icons;
  r.texts("icon", icons);
  s.icons = icons.value_or(std::vector<std::string>{});
  r.flag("createUpdaterArtifacts", s.create_updater_artifacts);
  r.flag("useLocalToolsDir", s.use_local_tools_dir);
  r.text("publisher", s.publisher);
  r.text("homepage", s.homepage);
  r.text("copyright", s.copyright);
  r.text("category", s.category);
  r.text("license", s.license);
  r.text("licenseFile", s.license_file);
  r.text("shortDescription", s.short_description);
  r.text("longDescription", s.long_description);
  r.raw("resources", s.resources);
  r.raw("fileAssociations", s.file_associations);
  r.texts("externalBin", s.external_binaries);

  Reader w = r.group("windows");
  w.text("digestAlgorithm", s.windows.digest_algorithm);
  w.text("certificateThumbprint", s.windows.certificate_thumbprint);
  w.text("timestampUrl", s.windows.timestamp_url);
  w.flag("tsp", s.windows.tsp);
  if (const json* mode = w.find("webviewInstallMode")) s.windows.webview_install_mode = *mode;
  w.flag("allowDowngrades", s.windows.allow_downgrades);
  w.raw("wix", s.windows.wix);
  w.raw("nsis", s.windows.nsis);
  w.raw("signCommand", s.windows.sign_command);
  r.take(w);

  Reader l = r.group("linux");
  Reader appimage = l.group("appimage"), deb = l.group("deb"), rpm = l.group("rpm");
  appimage.flag("bundleMediaFramework", s.linux_group.appimage_bundle_media_framework);
  appimage.files("files", s.linux_group.appimage_files);
  deb.files("files", s.linux_group.deb_files);
  rpm.files("files", s.linux_group.rpm_files);
  rpm.text("release", s.linux_group.rpm_release);
  rpm.number("epoch", s.linux_group.rpm_epoch);
  // The remaining Debian and RPM settings stay as written; absent when none is set.
  for (auto [group, out] : {std::pair{&deb, &s.linux_group.deb}, {&rpm, &s.linux_group.rpm}}) {
    json rest = group->object;
    for (const char* known : {"files", "release", "epoch"}) rest.erase(known);
    if (!rest.empty()) *out = rest;
    l.take(*group);
  }
  l.take(appimage);
  r.take(l);

  Reader m = r.group("macOS");
  m.text("minimumSystemVersion", s.macos.minimum_system_version);
  m.flag("hardenedRuntime", s.macos.hardened_runtime);
  m.files("files", s.macos.files);
  m.text("signingIdentity", s.macos.signing_identity);
  m.text("providerShortName", s.macos.provider_short_name);
  m.text("entitlements", s.macos.entitlements);
  m.text("infoPlist", s.macos.info_plist);
  m.text("bundleVersion", s.macos.bundle_version);
  m.text("bundleName", s.macos.bundle_name);
  m.text("exceptionDomain", s.macos.exception_domain);
  m.texts("frameworks", s.macos.frameworks);
  Reader dmg = m.group("dmg");
  dmg.text("background", s.macos.dmg_background);
  if (dmg.find("windowPosition")) {
    PixelPoint p;
    dmg.xy("windowPosition", "x", "y", p);
    s.macos.dmg_window_position = p;
  }
  dmg.xy("windowSize", "width", "height", s.macos.dmg_window_size);
  dmg.xy("appPosition", "x", "y", s.macos.dmg_app_position);
  dmg.xy("applicationFolderPosition", "x", "y", s.macos.dmg_applications_folder_position);
  m.take(dmg);
  r.take(m);

  Reader i = r.group("iOS");
  i.text("minimumSystemVersion", s.ios.minimum_system_version);
  i.text("template", s.ios.template_path);
  i.text("developmentTeam", s.ios.development_team);
  i.text("bundleVersion", s.ios.bundle_version);
  i.text("infoPlist", s.ios.info_plist);
  i.texts("frameworks", s.ios.frameworks);
  r.take(i);

  Reader a = r.group("android");
  a.number("minSdkVersion", s.android.min_sdk_version);
  a.number("versionCode", s.android.version_code);
  a.flag("autoIncrementVersionCode", s.android.auto_increment_version_code);
  r.take(a);

  if (!r.error.empty()) return std::unexpected(r.error);
  return s;
}

}  // namespace critterpal::app
