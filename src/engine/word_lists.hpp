#pragma once

#include <array>
#include <string_view>

namespace tarvik::engine::word_lists {

// The import line of serde, the most widely used Rust serialisation library. It is both a code marker
// and a parse-gate entry, so it is spelled in one place.
inline constexpr std::string_view kSerdeImport = "use serde";

// Matched against the lower-cased prompt, in this order (the order only decides how soon the search stops).
inline constexpr std::array<std::string_view, 83> kCodeMarkers = {
    // fenced-code language tags
    "```rust", "```ts", "```tsx", "```js", "```py", "```go", "```rs", "```kotlin", "```swift", "```c++",
    "```cpp", "```csharp", "```ruby", "```php", "```html", "```css", "```json", "```yaml", "```toml",
    "```sql", "```bash", "```shell", "```svelte",
    // code tokens
    "fn ", "impl ", "trait ", "let mut ", "struct ", "enum ", "::new(", ".unwrap()", ".expect(", "pub fn",
    "async fn", "match ", kSerdeImport, "use std::", "tauri::command", "tokio::", "println!", "dbg!",
    "-> result<", " -> bool", " -> i32", " -> string", " -> usize", " -> f64", " -> u32", " -> self",
    "fn main", "def ", "func ", "function ", "async function", ".rs", ".ts", ".tsx", ".svelte", ".js", ".py",
    // Russian imperative and question forms
    "напиши", "сделай", "поправь", "удали", "добавь", "рефакторни", "перепиши", "объясни", "что делает",
    "что выведет", "конвертируй", "создай", "отрефактори", "имплементируй", "переименуй", "замени",
    "отрефакторь", "инлайни", "вынеси", "преврати", "исправь", "упрости", "конвертни"};

// Matched against the lower-cased prompt.
inline constexpr std::array<std::string_view, 9> kToolCallPatterns = {
    R"({"name":)", "tool_call", "function_call",        "<tools>",    "</tools>",
    "search_web(", "open_app(", "list_installed_apps(", "web_search("};

// The Russian code markers that ask for a change, matched against the lower-cased prompt.
inline constexpr std::array<std::string_view, 19> kEditImperatives = {
    "напиши",   "сделай",      "поправь",   "исправь",  "отрефактори", "рефакторни", "отрефакторь",
    "упрости",  "добавь",      "удали",     "замени",   "переименуй",  "вынеси",     "инлайни",
    "преврати", "конвертируй", "конвертни", "перепиши", "создай"};

// Matched case-sensitively against the prompt as received; a hit lets the parsers run.
inline constexpr std::array<std::string_view, 12> kParseGate = {
    "```",   "fn ",       "function ",  "class ",  "interface ", "struct ",
    "impl ", "use std::", kSerdeImport, "import ", "export ",    "def "};

}  // namespace tarvik::engine::word_lists
