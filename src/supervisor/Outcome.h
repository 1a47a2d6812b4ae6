// How the supervisor and the steps of its main line end: Continue carries on
// in the main line (a completed option selection, or back to it from the
// manual wavelength), Exit stops logging, ReStart starts the supervisor
// afresh (settings re-read, interface brought up again).
#pragma once

namespace uv {

enum class SupervisorOutcome { Continue, Exit, ReStart };

}  // namespace uv
