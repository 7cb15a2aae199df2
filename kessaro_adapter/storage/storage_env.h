// The SOAP envelope's own records (Header, Fault) for the gSOAP runtime: left empty so
// that the runtime's defaults serve, a fault's detail arriving as literal XML text.
// Read by soapcpp2 only.
