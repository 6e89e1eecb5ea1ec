// placeholder: sprite module, being written
