export interface WordmarkMarkProps {
  size?: number;
}

const BRAND_GREEN = '#00BC9B';

/** The brand symbol. Its fill is fixed so that it stays visible on any background. */
export function WordmarkMark({ size = 24 }: WordmarkMarkProps) {
  return (
    <svg
      viewBox="488 488 1024 1024"
      width={size}
      height={size}
      fill={BRAND_GREEN}
      aria-hidden="true"
      focusable="false"
      xmlns="http://www.w3.org/2000/svg"
    >
      <path d="M1000 528c-260.5 0-472 211.5-472 472s211.5 472 472 472c104.6 0 201.2-34.1 279.4-91.7l-105.3-105.3C1124.8 1305.4 1064.6 1324 1000 1324c-178.9 0-324-145.1-324-324s145.1-324 324-324 324 145.1 324 324c0 64.6-18.6 124.8-51 175.6l105.3 105.3C1435.9 1201.2 1472 1104.6 1472 1000c0-260.5-211.5-472-472-472z" />
      <path d="M1040 1040h120l272 272-84.9 84.9L1040 1129.1z" />
    </svg>
  );
}

export function Wordmark() {
  return (
    <span className="qv-wordmark">
      <WordmarkMark size={24} />
      <span className="qv-wordmark__name">Quorvantix</span>
    </span>
  );
}
