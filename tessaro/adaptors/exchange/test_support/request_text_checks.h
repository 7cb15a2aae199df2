#pragma once

// Request bodies checked the way a server would first see them: inside the
// SOAP envelope, read by xmllint.

#include <string>

// The body inside an envelope declaring the types namespace, as it is posted.
std::string WrapInSoapEnvelope(const std::string& body);

// Whether xmllint reads the enveloped body as well-formed XML; its complaint
// goes to *complaint.
bool XmllintAcceptsRequest(const std::string& body, std::string* complaint = nullptr);
