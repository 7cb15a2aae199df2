// Empty SOAP environment: only the runtime's own serialisers are generated.
