#include <pthread.h>

#include <csignal>

#include "terminal/outside_stop.h"

namespace outside_stop {

Stop CtrlC() { return {"SIGINT", SIGINT}; }

std::vector<Stop> JobStops() { return {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}}; }

Sender::Sender() : m_thread(static_cast<std::uintptr_t>(::pthread_self())) {}

// A signal a thread sends itself is handled before pthread_kill returns.
bool Sender::operator()(const Stop& stop) const {
    return ::pthread_kill(static_cast<pthread_t>(m_thread), stop.id) == 0;
}

bool DefaultIsBack(const Stop& stop) {
    struct sigaction now {};
    sigaction(stop.id, nullptr, &now);
    return now.sa_handler == SIG_DFL;
}

}  // namespace outside_stop
