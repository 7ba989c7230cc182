// The parts of the socket core that do not depend on the platform.
#include "channels/socketcore.h"

#include "util/sysutil.h"

TSyncSocket::TSyncSocket(int32_t timeoutMs, int32_t intervalMs)
    : Timeout(timeoutMs), IntervalTimeout(intervalMs)
{
}

TSyncSocket::~TSyncSocket()
{
    Close();
}

std::string TSyncSocket::ErrorText(int32_t code, const std::string& message)
{
    return Format("Ошибка - %d \"%s\"", code, message.c_str());
}

void TSyncSocket::SetError(int32_t code, const std::string& message)
{
    LastError = code;
    LastErrorMessage = message;
}
