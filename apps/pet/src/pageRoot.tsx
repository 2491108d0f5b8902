import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';
import { AppRoot } from './AppRoot';
import { i18n } from './i18n/runtime';

// The web view's own menu never opens; the overlay draws its own.
export function blockContextMenu(target: Document = document): void {
  target.addEventListener('contextmenu', (event) => event.preventDefault());
}

// The page's language decides how the web view breaks its lines (Chinese and Japanese by their own rules).
export function followLanguage(target: Document = document): () => void {
  const apply = (language: string) => void (target.documentElement.lang = language || 'en');
  apply(i18n.language);
  i18n.on('languageChanged', apply);
  return () => i18n.off('languageChanged', apply);
}

export function PageTree({ client }: { client: QueryClient }) {
  return (
    <StrictMode>
      <QueryClientProvider client={client}>
        <I18nextProvider i18n={i18n}>
          <AppRoot />
        </I18nextProvider>
      </QueryClientProvider>
    </StrictMode>
  );
}

export function renderPage(rootElement: Element, client: QueryClient = new QueryClient()): Root {
  followLanguage(rootElement.ownerDocument);
  const root = createRoot(rootElement);
  root.render(<PageTree client={client} />);
  return root;
}
