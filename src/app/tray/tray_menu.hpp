// The tray menu: its entries in order, in the three languages the tray speaks.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "shell/host/tray_entry.hpp"

namespace critterpal::app {

// The tray icon's name; set_tray_tooltip finds the icon by it.
inline constexpr std::string_view kTrayIconId = "main-tray";

enum class TrayLanguage { English, Chinese, Japanese };

// From the first two bytes of the settings' language, compared exactly: "zh..." Chinese, "ja..."
// Japanese, anything else (also "ZH" or a shorter text) English.
TrayLanguage tray_language(std::string_view language);

struct TrayMenuRow {
  std::string_view id;  // the tray command; empty for a separator
  std::string_view english, chinese, japanese;
};

// The tray's own texts, not the pages' translation tables.
inline constexpr std::array<TrayMenuRow, 12> TRAY_MENU = {{
    {"show", "Show sprite", "显示精灵", "精霊を表示"},
    {"toggle_pause", "Pause / Resume", "暂停 / 继续", "一時停止 / 再開"},
    {"toggle_quiet", "Quiet mode", "安静模式", "サイレントモード"},
    {"hide15", "Hide for 15 min", "隐藏 15 分钟", "15分間隠す"},
    {},
    {"recall", "Call to cursor", "召回到鼠标旁", "カーソルの側へ呼ぶ"},
    {"go_home", "Send home", "回家", "おうちへ帰す"},
    {"switch_sprite", "Switch sprite", "切换精灵", "精霊を切り替え"},
    {},
    {"setting", "Settings", "设置", "設定"},
    {"restart", "Restart client", "重启客户端", "クライアントを再起動"},
    {"quit", "Quit client", "退出客户端", "クライアントを終了"},
}};

// The twelve entries of TRAY_MENU in order, labelled in `language`.
std::vector<shell::TrayEntry> tray_menu_entries(TrayLanguage language);

}  // namespace critterpal::app
