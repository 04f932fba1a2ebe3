#pragma once

// The language a text is given in: the window speaks Chinese, the tool follows the locale.
enum class Language { Chinese, English };
