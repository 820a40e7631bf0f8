// Writes the reference page: qormini_reference TEMPLATE [OUTPUT] (standard output without
// OUTPUT).
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/reference/reference.h"

// Exit status 2 means wrong usage or an unreadable template, and 1 a page error or output that
// could not be written.
int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: qormini_reference TEMPLATE [OUTPUT]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream text;
  // Inserting a stream buffer that yields no characters sets failbit, so an empty template ends
  // here too.
  if (!in || !(text << in.rdbuf())) {
    std::cerr << "qormini_reference: " << argv[1] << ": cannot be read\n";
    return 2;
  }
  qormini::reference::ReferencePage page = qormini::reference::MakeReferencePage(text.str());
  if (!page.error.empty()) {
    std::cerr << "qormini_reference: " << argv[1] << ": " << page.error << "\n";
    return 1;
  }
  if (argc == 2) {
    std::cout << page.text;
    return std::cout.flush() ? 0 : 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << page.text;
  // Closing flushes the buffered bytes, so the test below also catches a write that fails late.
  out.close();
  if (!out) {
    std::cerr << "qormini_reference: " << argv[2] << ": cannot be written\n";
    return 1;
  }
  return 0;
}
