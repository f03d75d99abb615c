import { AppThemeProvider } from '@quorvantix/design-system';
import { AuthGate } from './features/auth/AuthGate';
import { useAppUpdate } from './features/app-update/use-app-update';
import { AuthenticatedApp } from './components/authenticated-app';
import { Toaster } from './components/ui/toaster';

export function App() {
  useAppUpdate();
  return (
    <AppThemeProvider>
      <AuthGate>
        <AuthenticatedApp />
      </AuthGate>
      <Toaster richColors position="bottom-right" />
    </AppThemeProvider>
  );
}
