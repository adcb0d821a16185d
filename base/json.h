#pragma once

// A small reader and a string writer for JSON, enough for the benchmark's own results.

#include <string>
#include <vector>

struct JsonMember;

struct JsonValue {
    enum class Kind { NUL, BOOLEAN, NUMBER, STRING, ARRAY, OBJECT };
    Kind kind = Kind::NUL;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;     // an array's
    std::vector<JsonMember> members;  // an object's, in their order

    // The member of that name (the first one); null when there is none or this is no object.
    const JsonValue* find(const std::string& key) const;
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

// Reads a whole JSON text (RFC 8259; nesting at most 100 deep). Empty on success, else
// what is wrong and on which line.
std::string parseJson(const std::string& text, JsonValue& out);

// The text as a JSON string, quotes included.
std::string jsonString(const std::string& text);
