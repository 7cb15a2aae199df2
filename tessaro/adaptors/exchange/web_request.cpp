/*
 * Gives a request's namespace declarations in two forms, as attributes through the writer and as
 * ready text, binding the default namespace and m to the same address.
 */
#include "tessaro/adaptors/exchange/web_request.h"

#include "tessaro/adaptors/exchange/xml_writer.h"

void IWebRequest::AddNamespaces(XmlWriter& writer) {
    writer.AddAttribute("xmlns", EwsMessagesNamespace);
    writer.AddAttribute("xmlns:m", EwsMessagesNamespace);
    writer.AddAttribute("xmlns:t", EwsTypesNamespace);
}

std::string IWebRequest::GetNamespaces() {
    return std::string("xmlns=\"") + EwsMessagesNamespace + "\" xmlns:t=\"" + EwsTypesNamespace + "\" xmlns:m=\"" +
           EwsMessagesNamespace + "\"";
}
