// png.mjs - decodes the PNG a canvas gives (toDataURL): 8-bit RGB or RGBA,
// not interlaced. A canvas travels this way in a few tens of kilobytes,
// where its raw pixels would be over a megabyte of text.
import zlib from 'node:zlib';

const SIGNATURE = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// {width, height, rgba} with 4 bytes a pixel.
export function decodePng(bytes) {
  if (!bytes.subarray(0, 8).equals(SIGNATURE))
    throw new Error('not a PNG');
  let width = 0, height = 0, channels = 0;
  const data = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      channels = {2: 3, 6: 4}[colour];
      if (depth !== 8 || !channels || interlace !== 0)
        throw new Error(`unexpected PNG: depth ${depth}, colour type ${colour}, interlace ${interlace}`);
    } else if (type === 'IDAT') {
      data.push(body);
    } else if (type === 'IEND') {
      break;
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : null;
    switch (filter) {
    case 0:
      line.copy(out);
      break;
    case 1:
      for (let x = 0; x < stride; x++)
        out[x] = line[x] + (x >= channels ? out[x - channels] : 0);
      break;
    case 2:
      for (let x = 0; x < stride; x++)
        out[x] = line[x] + (up ? up[x] : 0);
      break;
    case 3:
      for (let x = 0; x < stride; x++)
        out[x] = line[x] + (((x >= channels ? out[x - channels] : 0) + (up ? up[x] : 0)) >> 1);
      break;
    case 4:
      for (let x = 0; x < stride; x++) {
        const a = x >= channels ? out[x - channels] : 0;
        const b = up ? up[x] : 0;
        const c = up && x >= channels ? up[x - channels] : 0;
        out[x] = line[x] + paeth(a, b, c);
      }
      break;
    default:
      throw new Error(`bad PNG filter ${filter}`);
    }
  }
  if (channels === 4)
    return {width, height, rgba: rows};
  const rgba = Buffer.alloc(width * height * 4, 255);
  for (let i = 0; i < width * height; i++)
    rows.copy(rgba, 4 * i, 3 * i, 3 * i + 3);
  return {width, height, rgba};
}
