// Only the light scheme is used: the settings route forces it.
export enum AppTheme {
  Light = 'light',
  Dark = 'dark',
}

// The settings window's tabs, in the order of its sidebar.
export enum SettingTab {
  MySprites = 0,
  Settings = 1,
  Products = 2,
  About = 3,
}
