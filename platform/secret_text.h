// Overwriting texts that held a secret (a password) before their memory
// goes back to the heap, so that no freed block keeps it. Only the text's
// own buffer is overwritten: copies made on the way (a container that grew,
// a concatenation) are the holder's to overwrite.
#pragma once

#include <string>

namespace vdb::platform {

// Overwrites every byte of the text's buffer, its unused capacity included,
// and leaves it empty.
void WipeText(std::string& Text);
void WipeText(std::u16string& Text);

// Overwrites the text when the scope ends, on every exit path.
template <class TText>
class TWipeOnExit {
 public:
  explicit TWipeOnExit(TText& Text) : FText(Text) {}
  ~TWipeOnExit() { WipeText(FText); }
  TWipeOnExit(const TWipeOnExit&) = delete;
  TWipeOnExit& operator=(const TWipeOnExit&) = delete;

 private:
  TText& FText;
};

}  // namespace vdb::platform
