// scsiException: what a device command throws when it cannot do its work.
#pragma once

#include <exception>
#include <string>

class scsiException : public std::exception {
public:
    scsiException() = default;
    explicit scsiException(const std::string& text) : message(text) {}
    scsiException(const scsiException& other) = default;
    ~scsiException() override = default;
    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
};
