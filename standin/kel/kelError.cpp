/*
 * Hands a module's error, identifier and message unchanged, to krScopeRaise.
 */
#include "../kr/krScope.h"

extern "C" void kelErrMsgIdAndTxt(const char* identifier, const char* message)
{
    krScopeRaise(identifier, message);
}
