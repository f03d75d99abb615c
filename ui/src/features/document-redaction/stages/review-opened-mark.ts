/** Performance mark set when review opens; the editor benchmark times the workbench from it. */
export const REVIEW_OPENED_MARK = 'qv:review-opened';
