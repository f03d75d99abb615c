import { AppThemeProvider } from '@quorvantix/design-system';
import { AuthGate } from './features/auth/AuthGate';
import { useAppUpdate } from './features/app-update/use-app-update';
import { LeaveGuardProvider } from './features/leave-guard';
import { AuthenticatedApp } from './components/authenticated-app';
import { Toaster } from './components/ui/toaster';

export function App() {
  useAppUpdate();
  return (
    <AppThemeProvider>
      <LeaveGuardProvider>
        <AuthGate>
          <AuthenticatedApp />
        </AuthGate>
      </LeaveGuardProvider>
      <Toaster richColors position="bottom-right" />
    </AppThemeProvider>
  );
}
