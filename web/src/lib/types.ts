// Records the backend answers with. Keys are snake_case exactly as the
// backend writes them; these types describe, they do not convert.

/** The code-structure probe's report (`parse_code`). */
export interface ParseReport {
  /** The grammar that produced the report. */
  language: 'Rust' | 'TypeScript';
  has_function: boolean;
  /** Always false for Rust. */
  has_class: boolean;
  has_struct_or_interface: boolean;
  has_imports: boolean;
  /** Names from function-like and class-like nodes, in document order. */
  function_names: string[];
  line_count: number;
  /** Code points, not UTF-16 units. */
  char_count: number;
  /** Syntax-tree nodes per line; 0 for empty text. */
  ast_complexity: number;
  parse_error: boolean;
}
