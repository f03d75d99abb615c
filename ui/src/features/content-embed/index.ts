export { ContentEmbedHost } from './ContentEmbedHost';
export {
  ContentEmbedNavContext,
  ContentEmbedNavProvider,
  EMBED_NAV_PATHS,
  useContentEmbedNav,
  type ContentEmbedNav,
} from './embed-nav';
export {
  advanceEmbedNavigation,
  embedNavPath,
  rectFromElement,
  resetEmbedLastShownPath,
  useEmbedViewport,
} from './use-embed-viewport';
export { ONBOARDING_PATH, OnboardingEmbedHost } from '../auth/OnboardingEmbedHost';
