#include "support/failure_guard.h"

#include <exception>
#include <new>

#include "support/failure_notes.h"

const char* CurrentExceptionText() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

void LogCurrentException(const char* step) noexcept {
  try {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      LogFailureF("%s failed: out of memory\n", step);
    } catch (const std::exception& e) {
      LogFailureF("%s failed: exception %s\n", step, e.what());
    } catch (...) {
      LogFailureF("%s failed: unknown exception\n", step);
    }
  } catch (...) {
    // The log itself failed (out of memory as well): the result code
    // still tells the caller.
  }
}
