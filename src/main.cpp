// placeholder: main module, being written
