import { ConfigProvider, theme } from 'antd';
import type { ReactNode } from 'react';

// On Linux the Noto CJK faces carry Latin, Chinese and Japanese glyphs in the weights the page uses (400 to 800).
export const UI_FONT_FAMILY =
  '"Noto Sans CJK SC", "Noto Sans CJK JP", -apple-system, BlinkMacSystemFont, "Segoe UI", "PingFang SC", "Microsoft YaHei", Roboto, Helvetica, Arial, sans-serif';

// The primary colour from light to dark; shade 5 is the settings window's accent.
export const YELLOW = [
  '#fff8e1',
  '#ffefc2',
  '#fce39a',
  '#f8d572',
  '#f6ca55',
  '#f4be43',
  '#e0a92f',
  '#c69224',
  '#a8791b',
  '#8a6212',
] as const;

// The kit's medium corner radius.
export const RADIUS_MD = 8;

export const UI_KIT_THEME = {
  algorithm: theme.defaultAlgorithm,
  token: { colorPrimary: YELLOW[5], fontFamily: UI_FONT_FAMILY, borderRadius: RADIUS_MD },
};

// Light whatever the theme setting holds.
export function UiKitProvider({ children }: { children: ReactNode }) {
  return <ConfigProvider theme={UI_KIT_THEME}>{children}</ConfigProvider>;
}
