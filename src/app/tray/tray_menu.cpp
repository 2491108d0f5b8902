/*
 * Turns the fixed table of menu rows into the entries the tray shows, labelled in one of three
 * languages picked from the settings' language text.
 */
#include "app/tray/tray_menu.hpp"

namespace critterpal::app {

TrayLanguage tray_language(std::string_view language) {
  // substr clips its count, so an empty or one-letter text is no error and ends as English;
  // "zh-CN" gives "zh".
  const std::string_view head = language.substr(0, 2);
  if (head == "zh") return TrayLanguage::Chinese;
  if (head == "ja") return TrayLanguage::Japanese;
  return TrayLanguage::English;
}

std::vector<shell::TrayEntry> tray_menu_entries(TrayLanguage language) {
  std::vector<shell::TrayEntry> entries;
  entries.reserve(TRAY_MENU.size());
  for (const TrayMenuRow& row : TRAY_MENU) {
    if (row.id.empty()) {
      // An entry with nothing filled in stands for the separator.
      entries.push_back({});
      continue;
    }
    const std::string_view label = language == TrayLanguage::Chinese    ? row.chinese
                                   : language == TrayLanguage::Japanese ? row.japanese
                                                                        : row.english;
    entries.push_back({std::string(row.id), std::string(label)});
  }
  return entries;
}

}  // namespace critterpal::app
