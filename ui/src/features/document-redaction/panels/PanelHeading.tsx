import { SupportingText, Text } from '@quorvantix/design-system';

export interface PanelHeadingProps {
  title: string;
  description: string;
}

export function PanelHeading({ title, description }: PanelHeadingProps) {
  return (
    <div className="panel-heading">
      <Text weight="semibold">{title}</Text>
      <SupportingText>{description}</SupportingText>
    </div>
  );
}
