import { describe, expect, it } from 'vitest';
import { persistedSideNavCollapsed, sideNavWidthStorageKey } from './sidenav-collapse';

function storageWith(values: Record<string, string>): Pick<Storage, 'getItem'> {
  return { getItem: (key) => (key in values ? values[key] : null) };
}

describe('persistedSideNavCollapsed', () => {
  const key = sideNavWidthStorageKey('app-sidebar-width');

  it('keys the width by the kit prefix and the save name', () => {
    expect(key).toBe('qv-sidenav-width:app-sidebar-width');
  });

  it.each([
    ['0', true],
    ['0.0', true],
    ['220', false],
    ['"0"', false],
    ['null', false],
    ['not json', false],
    ['', false],
  ])('stored %j -> %s', (stored, expected) => {
    expect(persistedSideNavCollapsed('app-sidebar-width', storageWith({ [key]: stored }))).toBe(expected);
  });

  it('is expanded with no stored value, another save name, or no storage', () => {
    expect(persistedSideNavCollapsed('app-sidebar-width', storageWith({}))).toBe(false);
    expect(persistedSideNavCollapsed('other', storageWith({ [key]: '0' }))).toBe(false);
    expect(persistedSideNavCollapsed('app-sidebar-width', null)).toBe(false);
  });

  it('is expanded when the storage throws', () => {
    const throwing = {
      getItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
    };
    expect(persistedSideNavCollapsed('app-sidebar-width', throwing)).toBe(false);
  });
});
