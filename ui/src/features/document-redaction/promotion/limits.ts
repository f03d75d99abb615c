/** Longest title, case field or kind the server stores, in UTF-16 code units. */
export const TITLE_MAX_LENGTH = 200;
/** Longest memo, in UTF-16 code units. */
export const MEMO_MAX_LENGTH = 2000;
