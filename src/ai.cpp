// placeholder: ai module, being written
