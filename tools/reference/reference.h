// The reference page (docs/reference.md): prose from a template, tables from the driver.
//
//   ReferencePage page = MakeReferencePage(template_text);
//   if (!page.error.empty()) ...;  // a placeholder the generator does not know, or one unused
#pragma once

#include <string>
#include <string_view>

namespace qormini::reference {

struct ReferencePage {
  std::string text;
  std::string error;  // empty when every placeholder was filled and every table placed
};

// Replaces each "@name@" of the template by what the driver gives for it.
ReferencePage MakeReferencePage(std::string_view template_text);

}  // namespace qormini::reference
