#pragma once
// An HTTP request: request line, header fields, the empty line, and any body.

#include <string>
#include <utility>
#include <vector>

#include "wire/layer.h"

namespace wire {

class HttpRequestLayer : public Layer {
public:
    // "METHOD URI VERSION" and the empty line. Bytes that would break the request
    // line (blanks and control characters in the URI) are percent-encoded;
    // method and version keep only their printable non-blank characters.
    HttpRequestLayer(const std::string& method, const std::string& uri,
                     const std::string& version = "HTTP/1.1");
    explicit HttpRequestLayer(const LayerSpan& span) : Layer(span) {}
    // Null unless the bytes start with a request method, a blank and a line end.
    static std::unique_ptr<Layer> parse(const LayerSpan& span);

    std::string method() const;
    std::string uri() const;
    std::string version() const;
    // Header fields in order; a line without a colon ends them.
    std::vector<std::pair<std::string, std::string>> fields() const;
    std::string fieldValue(const std::string& name) const;  // case-insensitive name
    // Adds "Name: value" before the empty line. False when either would break the
    // header (a line end, or a colon or blank in the name) or the request is unended.
    bool addField(const std::string& name, const std::string& value);

    ProtocolType protocol() const override { return ProtocolType::HttpRequest; }
    // The request line and fields through the empty line; the whole data when unended.
    size_t headerLen() const override;
    std::string toString() const override;
    std::unique_ptr<Layer> clone() const override { return std::make_unique<HttpRequestLayer>(*this); }

private:
    std::string text() const;
    static std::string requestText(const std::string& method, const std::string& uri,
                                   const std::string& version);
};

}  // namespace wire
