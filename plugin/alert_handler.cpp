/*
 * Routes each host command to the function that carries it out and passes that function's result
 * back.
 */
#include "alert_handler.h"

#include "describe_action.h"
#include "forward_alert.h"

extern "C" DWORD WINAPI AlertHandler0(DWORD command, AlertRecord* alert,
                                      const char* const* parameters, ActionInfo* actionInfo,
                                      DWORD* infoSize, char* route) noexcept {
  switch (command) {
    case CommandDescribe:
      return DescribeAction(actionInfo, infoSize);
    case CommandForward:
      return ForwardAlert(alert, parameters, route);
    // Answered with 1 without touching any of the pointers, whereas an unknown command gets 0.
    case CommandReserved2:
    case CommandReserved3:
    case CommandReserved4:
      return 1;
    default:
      return 0;
  }
}
