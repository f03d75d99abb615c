import { AppThemeProvider } from '@quorvantix/design-system';
import { AuthGate } from './features/auth/AuthGate';
import { useAppUpdate } from './features/app-update/use-app-update';
import { LeaveGuardProvider } from './features/leave-guard';
import { AuthenticatedApp } from './components/authenticated-app';
import { Toaster } from './components/ui/toaster';

function AppUpdatePrompt() {
  useAppUpdate();
  return null;
}

export function App() {
  return (
    <AppThemeProvider>
      <LeaveGuardProvider>
        <AppUpdatePrompt />
        <AuthGate>
          <AuthenticatedApp />
        </AuthGate>
      </LeaveGuardProvider>
      <Toaster richColors position="bottom-right" />
    </AppThemeProvider>
  );
}
