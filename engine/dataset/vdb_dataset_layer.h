// The dataset layer's process-wide objects and their start-up and shut-down.
//
// The layer has three: the default engine component, the engine instance
// behind it (created by the first engine component, destroyed by the last)
// and the default session named "Default". One TVDBDataSetLayer object, made
// first in the program's main and destroyed last, creates and frees them in
// a fixed order; nothing relies on the order of static initialisation.
//
// The accessors read plain references written only by start-up and
// shut-down (and, for the default session, by its destructor).
#pragma once

namespace vdb::dataset {

class TVDBEngine;
class TVDBSession;

class TVDBDataSetLayer {
 public:
  // Creates the default engine component (and with it the engine instance;
  // the engine stays off), then the default session, named "Default" and
  // inactive.
  TVDBDataSetLayer();
  // Clears the default-engine reference and destroys that component; as the
  // last engine component it destroys the engine instance, which switches
  // the engine off and destroys every session still registered.
  ~TVDBDataSetLayer();
  TVDBDataSetLayer(const TVDBDataSetLayer&) = delete;
  TVDBDataSetLayer& operator=(const TVDBDataSetLayer&) = delete;
};

// The default engine component; nullptr before start-up and once shut-down
// has begun.
TVDBEngine* GetDefaultEngine() noexcept;
// The session named "Default"; nullptr before start-up and once it has been
// destroyed.
TVDBSession* GetDefaultSession() noexcept;
// Clears the default-session reference when it is Session; the session's
// destructor calls it, so that no reader is handed a destroyed session.
void ClearDefaultSession(const TVDBSession* Session) noexcept;

}  // namespace vdb::dataset
