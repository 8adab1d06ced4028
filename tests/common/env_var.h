// Sets or unsets an environment variable for the lifetime of the object
// (EnvVar), or for the rest of the process (SetEnv), on Linux and Windows.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// The variable that points the tool's state home elsewhere
// (state_folder::StateHome), so that tests keep out of the user's.
#ifdef _WIN32
constexpr const char* kStateHomeVar = "LOCALAPPDATA";
#else
constexpr const char* kStateHomeVar = "XDG_STATE_HOME";
#endif

// value null: unset. On Windows an empty value unsets too (the C library
// keeps no empty variables there).
inline void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value ? value : "");
#else
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

inline void SetEnv(const char* name, const std::string& value) { SetEnv(name, value.c_str()); }

class EnvVar {
public:
    // value null: unset for the lifetime of the object.
    EnvVar(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        SetEnv(name, value);
    }
    EnvVar(const char* name, const std::string& value) : EnvVar(name, value.c_str()) {}
    ~EnvVar() { SetEnv(m_name, m_old ? m_old->c_str() : nullptr); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};
