import { invoke } from './core';

export function appVersion(): Promise<string> {
  return invoke<string>('plugin:app|version', {});
}

export function appName(): Promise<string> {
  return invoke<string>('plugin:app|name', {});
}

export function appIdentifier(): Promise<string> {
  return invoke<string>('plugin:app|identifier', {});
}
