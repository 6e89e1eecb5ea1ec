// placeholder: explosion module, being written
