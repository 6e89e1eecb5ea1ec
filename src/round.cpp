// placeholder: round module, being written
