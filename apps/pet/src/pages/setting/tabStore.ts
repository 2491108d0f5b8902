import { create } from 'zustand';
import { SettingTab } from './appTypes';

// The settings window's active tab; a new window starts on My sprites unless its address says otherwise.
export interface SettingTabState {
  activeTab: number;
  setActiveTab: (tab: number) => void;
}

export const useSettingTabStore = create<SettingTabState>()((set) => ({
  activeTab: SettingTab.MySprites,
  setActiveTab: (tab) => set({ activeTab: tab }),
}));

// The tab a `tab` query value names, or null when the query has none; a non-number stays NaN.
export function tabFromQuery(value: string | null): number | null {
  if (value === null) return null;
  return Number(value);
}

// The row shown for a tab number: its own, or the first one when the table has none at that index.
export function shownTabIndex(activeTab: number, rows: number): number {
  return Number.isInteger(activeTab) && activeTab >= 0 && activeTab < rows ? activeTab : 0;
}
