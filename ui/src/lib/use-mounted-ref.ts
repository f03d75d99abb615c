import { useEffect, useRef, type RefObject } from 'react';

/** A ref that is true while the component is mounted, so a late reply can be dropped. */
export function useMountedRef(): RefObject<boolean> {
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
