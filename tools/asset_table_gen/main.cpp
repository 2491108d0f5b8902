// asset-table-gen: turns the page build folder into one C++ source holding the embedded asset table.
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "inline_elements.hpp"
#include "shell/pages/asset_hash.hpp"
#include "shell/pages/perfect_hash_builder.hpp"

namespace fs = std::filesystem;
using critterpal::shell::Displacement;

namespace {

constexpr int kWindowBits = 22;
// Files up to this size get the densest setting; larger ones (images, mostly incompressible) a faster one.
constexpr std::size_t kDenseLimit = 1u << 20;
constexpr int kDenseQuality = 11;
constexpr int kLargeQuality = 9;

struct Options {
  fs::path input;
  fs::path output;
  std::string symbol;
};

struct Asset {
  std::string key;
  std::string bytes;
  std::string stored;
};

struct Hash {
  bool script;
  std::string source;
};

struct Page {
  std::string key;
  std::vector<Hash> hashes;
};

std::optional<Options> parse_args(int argc, char** argv) {
  if (argc != 4) return std::nullopt;
  Options o{argv[1], argv[2], argv[3]};
  if (o.symbol.empty()) return std::nullopt;
  return o;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (!in.good() && !in.eof()) return std::nullopt;
  return std::move(buf).str();
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::optional<std::string> compress(std::string_view bytes) {
  const int quality = bytes.size() <= kDenseLimit ? kDenseQuality : kLargeQuality;
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  if (out.empty()) out.resize(16);
  std::size_t out_size = out.size();
  if (!BrotliEncoderCompress(quality, kWindowBits, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &out_size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return std::nullopt;
  }
  out.resize(out_size);
  return out;
}

// "'sha256-<standard base64 with padding>'"
std::string sha256_source(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// A C++ string literal body for arbitrary bytes: printable ASCII as is, the rest as three-digit octal.
void append_literal(std::string& out, std::string_view bytes, std::size_t line_width = 100) {
  std::size_t column = 0;
  out += '"';
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (column >= line_width) {
      out += "\"\n    \"";
      column = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      ++column;
    } else {
      const char oct[5] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                           static_cast<char>('0' + (c & 7)), 0};
      out += oct;
      column += 4;
    }
  }
  out += '"';
}

std::string string_view_expr(std::string_view text) {
  std::string out = "std::string_view{";
  append_literal(out, text);
  out += ", " + std::to_string(text.size()) + "}";
  return out;
}

std::optional<std::vector<Asset>> collect(const fs::path& root) {
  std::vector<Asset> assets;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file(ec)) continue;
    // Only the folder is resolved: a file that is a symbolic link keeps its own name and place.
    const std::string rel =
        (fs::relative(it->path().parent_path(), root, ec) / it->path().filename()).lexically_normal().generic_string();
    auto bytes = read_file(it->path());
    if (!bytes) {
      std::cerr << "asset-table-gen: cannot read " << it->path() << "\n";
      return std::nullopt;
    }
    assets.push_back({"/" + rel, std::move(*bytes), {}});
  }
  if (ec) {
    std::cerr << "asset-table-gen: cannot walk " << root << ": " << ec.message() << "\n";
    return std::nullopt;
  }
  std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.key < b.key; });
  return assets;
}

bool compress_all(std::vector<Asset>& assets) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const unsigned workers = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), 16));
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      for (std::size_t i; (i = next++) < assets.size();) {
        auto stored = compress(assets[i].bytes);
        if (!stored) {
          failed = true;
          return;
        }
        assets[i].stored = std::move(*stored);
      }
    });
  }
  for (auto& t : pool) t.join();
  return !failed;
}

std::string displacement_array(std::string_view name, const std::vector<Displacement>& ds) {
  std::string out = "constexpr Displacement " + std::string(name) + "[] = {";
  for (std::size_t i = 0; i < ds.size(); ++i) {
    out += (i % 6 == 0 ? "\n    " : " ");
    out += "{" + std::to_string(ds[i].d1) + "u, " + std::to_string(ds[i].d2) + "u},";
  }
  out += "\n};\n";
  return out;
}

std::string hash_initializer(const Hash& h) {
  return std::string("{CspHashKind::") + (h.script ? "Script" : "Style") + ", " + string_view_expr(h.source) + "}";
}

std::string render(const Options& opt, const std::vector<Asset>& assets, const std::vector<Hash>& globals,
                   const std::vector<Page>& pages, std::uint64_t hash_key,
                   const critterpal::shell::PerfectHashLayout& asset_layout,
                   const critterpal::shell::PerfectHashLayout& page_layout) {
  std::size_t unpacked = 0, stored = 0, literal_size = 0;
  for (const Asset& a : assets) {
    unpacked += a.bytes.size();
    stored += a.stored.size();
    literal_size += a.stored.size() * 4;
  }
  std::string out;
  out.reserve(literal_size + 4096 * (assets.size() + 1));
  out += "// Generated by asset-table-gen from the page build; every edit is lost on the next build.\n";
  out += "// " + std::to_string(assets.size()) + " entries, " + std::to_string(unpacked) + " bytes unpacked, " +
         std::to_string(stored) + " bytes stored (brotli, 22-bit window).\n";
  out += "#include <cstdint>\n#include <span>\n#include <string_view>\n\n#include \"shell/pages/asset_table.hpp\"\n\n";
  out += "namespace critterpal::shell {\nnamespace {\n\n";
  out += "constexpr std::uint64_t kHashKey = " + std::to_string(hash_key) + "ull;\n\n";

  for (std::size_t i = 0; i < assets.size(); ++i) {
    const Asset& a = assets[i];
    out += "// ";
    for (char c : a.key) out += (static_cast<unsigned char>(c) < 0x20 ? '?' : c);
    out += " (" + std::to_string(a.bytes.size()) + " -> " + std::to_string(a.stored.size()) + ")\n";
    out += "alignas(16) constexpr std::uint8_t kStream" + std::to_string(i) + "[" +
           std::to_string(a.stored.size() + 1) + "] =\n    ";
    append_literal(out, a.stored);
    out += ";\n";
  }

  if (!assets.empty()) {
    out += "\n// Index order: slot s holds the entry whose key hashes to s.\n";
    out += "constexpr AssetEntry kEntries[] = {\n";
    for (std::size_t slot = 0; slot < asset_layout.slot_to_key.size(); ++slot) {
      const std::size_t i = asset_layout.slot_to_key[slot];
      out += "    {" + string_view_expr(assets[i].key) + ", std::span<const std::uint8_t>{kStream" +
             std::to_string(i) + ", " + std::to_string(assets[i].stored.size()) + "}, " +
             std::to_string(assets[i].bytes.size()) + "u},\n";
    }
    out += "};\n";
    out += displacement_array("kAssetDisplacements", asset_layout.displacements);
  }
  if (!globals.empty()) {
    out += "\nconstexpr CspHash kGlobalHashes[] = {\n";
    for (const Hash& h : globals) out += "    " + hash_initializer(h) + ",\n";
    out += "};\n";
  }
  for (std::size_t p = 0; p < pages.size(); ++p) {
    if (pages[p].hashes.empty()) continue;
    out += "constexpr CspHash kPageHashes" + std::to_string(p) + "[] = {\n";
    for (const Hash& h : pages[p].hashes) out += "    " + hash_initializer(h) + ",\n";
    out += "};\n";
  }
  if (!pages.empty()) {
    out += "constexpr PageHashEntry kPages[] = {\n";
    for (std::size_t slot = 0; slot < page_layout.slot_to_key.size(); ++slot) {
      const std::size_t p = page_layout.slot_to_key[slot];
      out += "    {" + string_view_expr(pages[p].key) + ", " +
             (pages[p].hashes.empty() ? std::string("std::span<const CspHash>{}")
                                      : "std::span<const CspHash>{kPageHashes" + std::to_string(p) + "}") +
             "},\n";
    }
    out += "};\n";
    out += displacement_array("kPageDisplacements", page_layout.displacements);
  }

  auto span_of = [](bool empty, std::string_view type, std::string_view name) {
    return empty ? "std::span<const " + std::string(type) + ">{}"
                 : "std::span<const " + std::string(type) + ">{" + std::string(name) + "}";
  };
  out += "\n}  // namespace\n\n";
  out += "AssetTable " + opt.symbol + "() {\n";
  out += "  return AssetTable{kHashKey,\n";
  out += "                    PerfectHashMap<AssetEntry>{" +
         span_of(assets.empty(), "Displacement", "kAssetDisplacements") + ", " +
         span_of(assets.empty(), "AssetEntry", "kEntries") + "},\n";
  out += "                    " + span_of(globals.empty(), "CspHash", "kGlobalHashes") + ",\n";
  out += "                    PerfectHashMap<PageHashEntry>{" +
         span_of(pages.empty(), "Displacement", "kPageDisplacements") + ", " +
         span_of(pages.empty(), "PageHashEntry", "kPages") + "}};\n";
  out += "}\n\n}  // namespace critterpal::shell\n";
  return out;
}

// An unchanged table is left as it is, so the build compiles and links it again only when the pages changed.
bool unchanged(const fs::path& path, const std::string& text) {
  std::error_code ec;
  if (fs::file_size(path, ec) != text.size() || ec) return false;
  std::ifstream in(path, std::ios::binary);
  std::string old(text.size(), '\0');
  return in.read(old.data(), static_cast<std::streamsize>(old.size())) && old == text;
}

bool write_atomically(const fs::path& path, const std::string& text) {
  if (unchanged(path, text)) return true;
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) return false;
  }
  fs::rename(tmp, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  const auto opt = parse_args(argc, argv);
  if (!opt) {
    std::cerr << "usage: asset-table-gen <page-folder> <output.cpp> <function-name>\n";
    return 2;
  }
  if (sodium_init() < 0) {
    std::cerr << "asset-table-gen: libsodium failed to initialise\n";
    return 1;
  }
  if (!fs::is_directory(opt->input)) {
    std::cerr << "asset-table-gen: " << opt->input << " is not a folder\n";
    return 1;
  }
  auto assets = collect(opt->input);
  if (!assets) return 1;
  if (!compress_all(*assets)) {
    std::cerr << "asset-table-gen: brotli compression failed\n";
    return 1;
  }

  std::vector<Hash> globals;
  std::vector<Page> pages;
  for (const Asset& a : *assets) {
    if (ends_with(a.key, ".js") || ends_with(a.key, ".mjs")) globals.push_back({true, sha256_source(a.bytes)});
    if (ends_with(a.key, ".html")) {
      Page page{a.key, {}};
      for (const auto& el : critterpal::tools::find_inline_elements(a.bytes)) {
        page.hashes.push_back({el.kind == critterpal::tools::InlineKind::Script,
                               sha256_source(critterpal::tools::hashed_text(el.content))});
      }
      pages.push_back(std::move(page));
    }
  }

  std::vector<std::string_view> asset_keys, page_keys;
  for (const Asset& a : *assets) asset_keys.push_back(a.key);
  for (const Page& p : pages) page_keys.push_back(p.key);
  const std::vector<std::vector<std::string_view>> sets{asset_keys, page_keys};
  const auto hash_key = critterpal::shell::find_shared_hash_key(sets);
  if (!hash_key) {
    std::cerr << "asset-table-gen: no perfect hash found for these keys\n";
    return 1;
  }
  const auto asset_layout = critterpal::shell::place_keys(asset_keys, *hash_key);
  const auto page_layout = critterpal::shell::place_keys(page_keys, *hash_key);

  const std::string text = render(*opt, *assets, globals, pages, *hash_key, *asset_layout, *page_layout);
  if (!write_atomically(opt->output, text)) {
    std::cerr << "asset-table-gen: cannot write " << opt->output << "\n";
    return 1;
  }
  std::size_t unpacked = 0, stored = 0;
  for (const Asset& a : *assets) {
    unpacked += a.bytes.size();
    stored += a.stored.size();
  }
  std::cout << "asset-table-gen: " << assets->size() << " entries (" << unpacked << " -> " << stored
            << " bytes), " << globals.size() << " script hashes, " << pages.size() << " pages\n";
  return 0;
}
