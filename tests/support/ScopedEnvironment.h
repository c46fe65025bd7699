#pragma once
// Sets an environment variable for as long as the object lives and then puts
// back what was there before (the value, or no variable at all), so a test
// leaves the process as it found it for the tests that run after it.
#include <cstdlib>
#include <optional>
#include <string>

class CScopedEnvironment {
public:
    CScopedEnvironment(const char* name, const char* value) : m_name(name) {
        if (const char* before = std::getenv(name)) m_before = before;
        setenv(name, value, 1);
    }
    ~CScopedEnvironment() {
        if (m_before)
            setenv(m_name.c_str(), m_before->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    CScopedEnvironment(const CScopedEnvironment&) = delete;
    CScopedEnvironment& operator=(const CScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_before;
};
